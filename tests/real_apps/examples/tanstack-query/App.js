// From TanStack Query docs, "Quick Start" (QueryClientProvider and useQuery on ['todos']) in React Native's View/Text, fetching EXPO_PUBLIC_API_URL (default http://127.0.0.1:8765/todos; the end-to-end test serves it on a free loopback port and sets the variable).
import { Text, View } from 'react-native'
import {
  useQuery,
  QueryClient,
  QueryClientProvider,
} from '@tanstack/react-query'

const API_URL = process.env.EXPO_PUBLIC_API_URL ?? 'http://127.0.0.1:8765/todos'

const getTodos = () => fetch(API_URL).then((res) => res.json())

// Create a client
const queryClient = new QueryClient()

export default function App() {
  return (
    // Provide the client to your App
    <QueryClientProvider client={queryClient}>
      <Todos />
    </QueryClientProvider>
  )
}

function Todos() {
  // Queries
  const query = useQuery({ queryKey: ['todos'], queryFn: getTodos })

  if (query.isPending) return <Text>Loading...</Text>

  if (query.error) return <Text>{'An error has occurred: ' + query.error.message}</Text>

  return (
    <View>
      {query.data?.map((todo) => <Text key={todo.id}>{todo.title}</Text>)}
    </View>
  )
}
